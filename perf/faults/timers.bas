rem A star-delta starter: while input1 asks for the motor it starts in
rem star (relay1) for three seconds, then, after a pause of 200 ms, runs
rem in delta (relay2); star and delta must never be on together. t0 times
rem the star, t1 the start of delta. The restart button input2 puts a
rem running motor back into star for a soft restart.
let a = 0
let b = 0
do
  if input1 = 1
    if a = 0
      let a = 1
      let relay1 = 1
      let t0 = 30
      let t1 = 32
    endif
  else
    let a = 0
    let relay1 = 0
    let relay2 = 0
  endif
  if input2 = 1
    if b = 0
      let b = 1
      if a = 1
        if relay2 = 1
          let t1 = 32
        endif
        let relay2 = 0
        let relay1 = 1
        let t0 = 30
      endif
    endif
  else
    let b = 0
  endif
  if a = 1
    if t0 <= 0
      let relay1 = 0
    endif
    if t1 <= 0
      let relay2 = 1
    endif
  endif
loop
end
