rem A well pump: input1 asks for water and relay1 runs the pump while the
rem well is not low (input2). A pump stopped by a low well has lost its
rem prime: before it runs again the subroutine prime opens the priming
rem valve relay3 for half a second, and starts the booster relay2 as well
rem when the pressure is low (input3).
let a = 0
let c = 0
do
  if input1 = 1
    if input2 = 0
      if relay1 = 0
        let c = a
        let a = 0
        let relay1 = 1
      endif
    else
      if relay1 = 1
        let a = 1
      endif
      let relay1 = 0
      let relay2 = 0
    endif
  else
    let relay1 = 0
    let relay2 = 0
  endif
  if c = 1
    call prime
    let c = 0
  endif
loop
end

sub prime
  let relay3 = 1
  let t0 = 5
  do while t0 > 0
  loop
  let relay3 = 0
  if input3 = 1
    if relay2 = 0
      let relay2 = 1
    endif
  endif
end sub
