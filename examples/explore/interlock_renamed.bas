rem A reversing conveyor. relay1 drives it forward, relay2 in reverse: the
rem two must never be on together. input1 and input2 are the forward and
rem reverse switches (held), input3 the stop button, input4 the limit
rem switch at the far end. Once the limit was reached, reverse is allowed
rem for the return trip, once forward has stopped.
let f = 0
let g = 0
let h = 0
do
  rem f = forward asked for, g = reverse asked for, h = the return allowed
  let f = 0
  if input1 = 1
    if input4 = 0
      if relay2 = 0
        let f = 1
      endif
    endif
  endif
  if input4 = 1
    let h = 1
  endif
  if input2 = 0
    let g = 0
  else
    if f = 0
      let g = 1
    endif
    if h = 1
      if f = 0
        let g = 1
      endif
    endif
  endif
  if input3 = 1
    let f = 0
    let g = 0
    let h = 0
  endif
  let relay1 = f
  let relay2 = g
loop
end
