rem Pump control: the tank level is the analog input ana1. The main program
rem lets the tank drain and calls the subroutine fill_tank when the level
rem drops below 10; the subroutine runs the pump on relay2 until the level
rem is back above 30 and counts its runs in count1.
let ana1 = 20
for c = 1 to 3
  let ana1 = ana1 - 15
  print "cycle "
  print c
  print ", level "
  print ana1
  print
  if ana1 < 10
    call fill_tank
  endif
next c
print "the pump ran "
print count1
print " times"
print
end

sub fill_tank
  let relay2 = 1
  log ' pump on
  do while ana1 < 30
    let ana1 = ana1 + 4
  loop
  let relay2 = 0
  let count1 = count1 + 1
  print "  pump filled the tank to "
  print ana1
  print
end sub
