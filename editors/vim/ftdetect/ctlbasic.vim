" Programs of the controller's BASIC dialect: *.bas files.
autocmd BufRead,BufNewFile *.bas set filetype=ctlbasic
