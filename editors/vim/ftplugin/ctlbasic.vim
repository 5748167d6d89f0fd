" Every buffer of the controller's BASIC dialect checks with basic --check
" under :make (the ctlbasic compiler), whichever buffer was opened first.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1
compiler ctlbasic
let b:undo_ftplugin = "setlocal makeprg< errorformat<"
