rem Heater control: relay1 drives the heater, temp1 is the room sensor,
rem input1 is the enable switch. The heater holds the room between
rem 19.5 and 20.5 degrees while the switch is on.
do
if input1 = 1
if temp1 < 19.5
if relay1 = 0
let relay1 = 1
print "heater on"
print newline
endif
endif
if temp1 > 20.5
if relay1 = 1
let relay1 = 0
print "heater off"
print newline
endif
endif
else
if relay1 = 1
let relay1 = 0
print "heater off: switch"
print newline
endif
endif
loop
end
