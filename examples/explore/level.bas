rem A tank's overflow guard: relay1 opens the drain valve once the level
rem (ana1, in percent) reaches 95. The planted fault: > written for >=,
rem so a level of exactly 95 leaves the valve shut.
do
  if ana1 > 95
    let relay1 = 1
  else
    let relay1 = 0
  endif
loop
end
