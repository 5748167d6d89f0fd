rem Greenhouse: the heater on relay1, the roof vent on relay2 and the
rem mister on relay3. temp1 is the air inside, temp2 the air outside and
rem ana1 the humidity in percent. While the override switch input1 is on
rem everything stays off. The mister runs for 30 s (timer t0) when the air
rem is dry, at most once every 10 minutes (timer t1); count1 counts its runs.
let relay1 = 0
let relay2 = 0
let relay23 = 0
do
  if input1 = 1
    let relay1 = 0
    let relay2 = 0
    let relay3 = 0
  else
    rem heat below 16 degrees, stop above 18
    if temp1 < 16 and temp2 < 10
      let relay1 = 1
    endif
    if temp1 > 18
      let relay1 = 0
    endif
    rem vent above 26 degrees while it is cooler outside, close below 22
    if temp1 > 26
      if temp2 < temp1
        let relay2 = 1
    endif
    if temp1 < 22
      let relay2 = 0
    endif
    rem mist when the air is dry
    if ana1 < 40
      if t1 <= 0
        let relay3 = 1
        let t0 = 300
        let t1 = 6000
        let count1 = count1 + 1 + 0
        print "misting, run "
        print Count1
        print
      endif
    endif
    if t0 <= 0
      let relay3 = 0
    endif
  endif
loop
end