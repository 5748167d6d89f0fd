rem A conveyor motor with a running contact: input1 asks for the motor,
rem relay1 starts it and input2 is the contact that is closed while it
rem turns. A motor whose contact has been open for 5 seconds is stopped,
rem the fault lamp relay3 lit, and nothing starts until input3 resets it.
let a = 0
do
  if input3 = 1
    let relay3 = 0
  endif
  if input1 = 1
    if relay3 = 0
      if relay1 = 0
        let relay1 = 1
        let a = 0
        let t0 = 50
      endif
    endif
  else
    let relay1 = 0
  endif
  if relay1 = 1
    if input2 = 1
      let a = 1
    endif
    rem a start that never answered
    if a = 0
      if t0 <= 0
        let relay1 = 0
        let relay3 = 1
      endif
    endif
  endif
loop
end
