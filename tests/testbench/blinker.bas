rem Blinker: relay1 changes whenever the clock's second changes, and
rem count1 counts the changes.
let a = time
do
if time <> a
let a = time
if relay1 = 0
let relay1 = 1
else
let relay1 = 0
endif
let count1 = count1 + 1
endif
loop
end
