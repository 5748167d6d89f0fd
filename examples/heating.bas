rem Heating circuit: the boiler relay1 heats the room whose sensor is
rem temp1. The boiler comes on below 19 degrees and goes off above 21;
rem count1 counts its starts (a boiler that starts too often wears).
do
  if temp1 < 19
    if relay1 = 0
      let relay1 = 1
      let count1 = count1 + 1
    endif
  endif
  if temp1 > 21
    let relay1 = 0
  endif
loop
end
