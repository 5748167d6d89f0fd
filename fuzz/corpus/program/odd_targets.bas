do while a = 0
do while b = 0
loop
loop
let relay0 = 1
let relay21 = 1
let t9 = 1
let et0 = 1
let time = 1
let apple = 5
if apple = 1
endif
end
