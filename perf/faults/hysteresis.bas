rem A cabinet fan: relay1 cools the cabinet whose temperature is temp1
rem (a half-degree grid). It comes on above 28 degrees and goes off below
rem 26; in between it keeps what it was doing, so that it does not chatter.
rem The door switch input1 stops it while the cabinet is open; relay2
rem lights the warning lamp above 32 degrees.
do
  if input1 = 1
    let relay1 = 0
  else
    if temp1 > 26
      let relay1 = 1
    endif
    if temp1 < 28
      let relay1 = 0
    endif
  endif
  if temp1 > 32
    let relay2 = 1
  else
    let relay2 = 0
  endif
loop
end
