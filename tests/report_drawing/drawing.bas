rem relay1 runs the pump while input1 is on and the level (temp1) is
rem under 80; relay2 follows ana2 over 100.
do
if input1 = 1
if temp1 < 80
let relay1 = 1
else
let relay1 = 0
endif
else
let relay1 = 0
endif
if ana2 > 100
let relay2 = 1
else
let relay2 = 0
endif
loop
end
