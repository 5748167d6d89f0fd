rem Thermostat: the heater on relay1 keeps the room sensor temp1 between
rem 19.5 and 21.5 degrees, with hysteresis so that it does not chatter.
rem The room is simulated here, since inputs change only from inside the
rem program: it warms by 1 degree per cycle while the heater runs and cools
rem by 0.5 per cycle while it is off. One cycle every 100 ms, 16 cycles.
let temp1 = 18
let relay1 = 0
for a = 1 to 16
  ' wait one tenth of a second on timer t0
  let t0 = 1
  do while t0 > 0
  loop
  ' the room
  if relay1 = 1
    let temp1 = temp1 + 1
  else
    let temp1 = temp1 - 0.5
  endif
  ' alarm below 18 degrees
  if temp1 < 18
    email temp1
  endif
  ' the control
  if temp1 < 19.5
    if relay1 = 0
      let relay1 = 1
      print "heater on at "
      print temp1
      print
    endif
  endif
  if temp1 > 21.5
    if relay1 = 1
      let relay1 = 0
      print "heater off at "
      print temp1
      print
    endif
  endif
next a
print "final temperature "
print temp1
print
end
