rem A circulation pump: a press of input1 runs relay1 for three minutes,
rem timed by the clock (c is the second the run began); a press while
rem it runs changes nothing. input2 stops it at once.
let c = 0
do
  if input1 = 1
    if relay1 = 0
      let relay1 = 1
      let c = time
      let d = c + 180
    endif
  endif
  if relay1 = 1
    if time >= d
      let relay1 = 0
    endif
  endif
  if input2 = 1
    let relay1 = 0
  endif
loop
end
