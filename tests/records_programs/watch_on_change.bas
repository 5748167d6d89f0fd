rem A program that stores into what its scenario ramps and watches
let t1 = 5
do
if t1 = 0
let t1 = 5
let count1 = count1 + 1
let temp1 = 5
endif
if count1 = 3
let relay2 = 1
endif
if count1 = 4
let relay2 = 0
endif
if temp2 > 20.005
let relay3 = 1
endif
loop
end
