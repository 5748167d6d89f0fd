" :compiler ctlbasic, then :make checks the current file with basic
" --check and fills the quickfix list with its errors and warnings.
if exists("current_compiler")
  finish
endif
let current_compiler = "ctlbasic"
if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif
CompilerSet makeprg=basic\ --check\ %:S
" FILE:LINE:COLUMN: error|warning: TEXT, and FILE: error|warning: TEXT
" for what concerns the whole file.
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:\ %trror:\ %m,%f:\ %tarning:\ %m,%-G%.%#
