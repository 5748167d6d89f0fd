rem A room heater: relay1 heats the room whose sensor is temp1, on below
rem 19 degrees and off above 21. input1 is the boost button: it heats at
rem once; input2 ends the boost. The fault: a boost forgets the upper
rem limit until it is ended.
do
  if input1 = 1
    let b = 1
    let relay1 = 1
  endif
  if input2 = 1
    let b = 0
  endif
  if temp1 < 19
    let relay1 = 1
  endif
  if temp1 > 21
    if b = 0
      let relay1 = 0
    endif
  endif
loop
end
