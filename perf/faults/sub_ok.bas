rem A dosing station: each press of input1 doses the tank once. The
rem subroutine dose runs the dosing pump relay2 for two seconds, or until
rem the level switch input4 says the tank is full. relay1 stirs the tank
rem while input3 is on; relay4 shows that the station is ready.
let a = 0
do
  let relay4 = 1
  if input1 = 1
    if a = 0
      let a = 1
      call dose
    endif
  else
    let a = 0
  endif
  if input3 = 1
    let relay1 = 1
  else
    let relay1 = 0
  endif
loop
end

sub dose
  let relay4 = 0
  let relay2 = 1
  let t1 = 20
  do while t1 > 0
    if input4 = 1
      rem full: stop early
      let relay2 = 0
      let t1 = 0
    endif
  loop
  let relay2 = 0
end sub
