rem A press makes a stroke each time input1 comes on; after the sixth
rem stroke relay3 stops it. c is input1 read once, a its value before,
rem b the strokes.
let a = 0
let b = 0
do
  let c = input1
  if c = 1
    if a = 0
      let b = b + 1
    endif
  endif
  let a = c
  if b >= 6
    let relay3 = 1
  endif
loop
end
