rem relay1 follows the switch on input1.
do
if input1 = 1
let relay1 = 1
else
let relay1 = 0
endif
loop
end
