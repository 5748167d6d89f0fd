rem A pump fills a sump while the switch on input1 is on: relay1 runs the
rem pump until the level sensor (temp1, in percent) reads 80.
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
loop
end
