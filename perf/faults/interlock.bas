rem A hoist: relay1 raises, relay2 lowers; the two contactors must never
rem be on together. input1 and input2 are the up and down buttons (held);
rem the hoist runs on for 300 ms after up is let go, to reach the stop.
rem input3 jogs down in half-second steps while the maintenance key
rem input4 is turned.
let a = 0
let b = 0
do
  if input1 = 1
    if relay2 = 0
      let relay1 = 1
      let b = 1
    endif
  else
    if b = 1
      let b = 0
      let t1 = 3
    endif
    if t1 <= 0
      let relay1 = 0
    endif
  endif
  if input3 = 1
    if input4 = 1
      if a = 0
        let a = 1
        if input1 = 0
          let relay2 = 1
          let t0 = 5
        endif
      endif
    endif
  else
    let a = 0
  endif
  if input2 = 1
    if relay1 = 0
      let relay2 = 1
    endif
  else
    if t0 <= 0
      let relay2 = 0
    endif
  endif
loop
end
