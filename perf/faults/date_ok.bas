rem Irrigation: the valve relay1 waters the beds while the moisture
rem switch input1 says dry. From the first of March the summer rules hold:
rem the second valve relay2 opens with it, and the frost lamp relay3 stays
rem dark; before, relay2 stays shut and relay3 is lit.
do
  if date >= 03/01/2028
    rem summer
    let relay3 = 0
    if input1 = 1
      let relay2 = 1
    else
      let relay2 = 0
    endif
  else
    let relay3 = 1
    let relay2 = 0
  endif
  if input1 = 1
    let relay1 = 1
  else
    let relay1 = 0
  endif
loop
end
