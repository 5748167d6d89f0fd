rem A storage tank: ana1 is its level in percent (a half-percent grid).
rem The fill pump relay1 runs while the level is under 60 % and the
rem filling is enabled (input1); at 95 % or more the overfill alarm
rem relay2 sounds and the pump is locked off until the level falls back
rem under 90 %.
let a = 0
do
  if ana1 >= 95
    let relay2 = 1
    let a = 1
  else
    let relay2 = 0
  endif
  if ana1 < 90
    let a = 0
  endif
  if input1 = 1
    if a = 0
      if ana1 < 60
        let relay1 = 1
      endif
    endif
  else
    let relay1 = 0
  endif
  if a = 1
    let relay1 = 0
  endif
  if ana1 >= 60
    let relay1 = 0
  endif
loop
end
