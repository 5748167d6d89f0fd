rem Tank filling: the pump relay1 fills the tank while the enable switch
rem input1 is on. The level sensor ana1 reads 0 to 100 %: the pump starts
rem below 20 % and stops above 80 %. A fill that runs 5 minutes (timer t0)
rem without reaching the top stops the pump, lights the fault lamp relay3
rem and sends an e-mail; above 95 % the high alarm relay2 comes on.
do
  if input1 = 1
    if relay3 = 0
      if ana1 < 20
        if relay1 = 0
          let relay1 = 1
          let t0 = 3000
          print "filling"
          print
        endif
      endif
    endif
    if ana1 > 80
      let relay1 = 0
    endif
  else
    let relay1 = 0
  endif
  if relay1 = 1
    if t0 <= 0
      let relay1 = 0
      let relay3 = 1
      email relay3
      print "fill too slow"
      print
    endif
  endif
  if ana1 >= 95
    let relay2 = 1
  else
    let relay2 = 0
  endif
loop
end
