rem A reversing conveyor. relay1 drives it forward, relay2 in reverse: the
rem two must never be on together. input1 and input2 are the forward and
rem reverse switches (held), input3 the stop button, input4 the limit
rem switch at the far end. Once the limit was reached, reverse is allowed
rem for the return trip, once forward has stopped.
let a = 0
let b = 0
let c = 0
do
  rem a = forward asked for, b = reverse asked for, c = the return allowed
  let a = 0
  if input1 = 1
    if input4 = 0
      if relay2 = 0
        let a = 1
      endif
    endif
  endif
  if input4 = 1
    let c = 1
  endif
  if input2 = 0
    let b = 0
  else
    if a = 0
      let b = 1
    endif
    if c = 1
      if a = 0
        let b = 1
      endif
    endif
  endif
  if input3 = 1
    let a = 0
    let b = 0
    let c = 0
  endif
  let relay1 = a
  let relay2 = b
loop
end
