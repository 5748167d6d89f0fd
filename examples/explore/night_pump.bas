rem The night pump (relay1) runs for two minutes from 23:59:00. Its
rem schedule is kept in seconds of the day and misses midnight: it stops
rem the pump at 00:00:00, a minute early.
do
  let a = 0
  if time >= 86340
    if time < 86460
      let a = 1
    endif
  endif
  let relay1 = a
loop
end
