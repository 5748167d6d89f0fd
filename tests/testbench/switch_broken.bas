rem Broken: the switch on input1 drives relay2 instead of relay1.
do
if input1 = 1
let relay2 = 1
endif
loop
end
