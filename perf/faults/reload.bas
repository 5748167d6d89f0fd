rem A bathroom fan: relay1 runs while the light switch input1 is on and
rem for 10 seconds after it is switched off, to clear the air. The
rem humidity switch input2 keeps it running as long as it is closed.
let a = 0
do
  if input1 = 1
    let relay1 = 1
    let a = 1
  else
    rem switched off: the run-on starts
    if a = 1
      let t0 = 100
    endif
    if t0 <= 0
      if input2 = 0
        let relay1 = 0
        let a = 0
      endif
    endif
  endif
  if input2 = 1
    let relay1 = 1
  endif
loop
end
