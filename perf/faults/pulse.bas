rem A call point: a press of the button input2 lights the lamp relay2
rem until the acknowledge key input3 is turned (while the button is
rem not held). The panel meter ana1 is refreshed from temp1 three times a
rem second, and relay1 runs the pump while input1 asks for it.
do
  rem refresh the meter, then wait for the next third of a second
  let ana1 = temp1
  let t1 = 3
  do while t1 > 0
  loop
  if input2 = 1
    let relay2 = 1
  else
    if input3 = 1
      let relay2 = 0
    endif
  endif
  if input1 = 1
    let relay1 = 1
  else
    let relay1 = 0
  endif
loop
end
