" Syntax of the controller's BASIC dialect: one statement per line, an
" apostrophe starts a comment, keywords in any case, names of variables
" and device points.
if exists("b:current_syntax")
  finish
endif
syntax case ignore
syntax keyword ctlbasicStatement let if else endif for to next do while loop call sub end print log email
syntax match ctlbasicComment "'.*$"
syntax match ctlbasicRem "^\s*rem\>.*$"
syntax region ctlbasicString start=+"+ end=+"+ end=+$+ oneline
syntax case match
syntax match ctlbasicName "\<\(relay\|input\|temp\|ana\|count\|rmt_relay\)\d\{1,2}\>"
syntax match ctlbasicName "\<\(t[0-4]\|e[td][1-9]\|extvar[0-4]\|time\|date\|[a-j]\)\>"
syntax match ctlbasicNumber "\<-\=\d\+\(\.\d*\)\=\>"
syntax match ctlbasicNumber "\<\d\d/\d\d/\d\d\d\d\>"
syntax match ctlbasicNumber "\<\d\d:\d\d:\d\d\>"
highlight default link ctlbasicStatement Statement
highlight default link ctlbasicComment Comment
highlight default link ctlbasicRem Comment
highlight default link ctlbasicString String
highlight default link ctlbasicName Identifier
highlight default link ctlbasicNumber Number
let b:current_syntax = "ctlbasic"
