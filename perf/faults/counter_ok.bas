rem A box filler: the photo eye input1 sees each bottle go by; b counts
rem them. Six bottles fill a box: then the pusher relay3 moves the box on
rem for a second and the count starts again. relay1 runs the belt while
rem the start switch input2 is on and the pusher is back.
let a = 0
let b = 0
do
  if input1 = 1
    if a = 0
      let a = 1
      let b = b + 1
      if b >= 6
        let relay3 = 1
        let t0 = 10
        let b = 0
      endif
    endif
  else
    let a = 0
  endif
  if relay3 = 1
    if t0 <= 0
      let relay3 = 0
    endif
  endif
  if input2 = 1
    if relay3 = 0
      let relay1 = 1
    else
      let relay1 = 0
    endif
  else
    let relay1 = 0
  endif
loop
end
