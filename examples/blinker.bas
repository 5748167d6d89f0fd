rem Blinker: relay1 toggles every 200 ms on timer t0; after three blinks the
rem program ends by itself.
let b = 0
let t0 = 2
do while b < 3
  if t0 <= 0
    if relay1 = 0
      let relay1 = 1
      print "relay1 on"
      print
    else
      let relay1 = 0
      let b = b + 1
      print "relay1 off, blinks: "
      print b
      print
    endif
    ' start the next 200 ms
    let t0 = 2
  endif
loop
print "done"
print
end
