rem Two pumps take turns filling a tank. The level switch input1 asks for
rem water; each start alternates pump 1 (relay1) and pump 2 (relay2). The
rem flow switches input2 and input3 must show flow within 5 s (timer t0),
rem else the pump is stopped, an e-mail goes out and the pump is left out
rem until the reset button input4 is pressed. count1 and count2 count the
rem starts of each pump.
let a = 1
let b = 0
let c = 0
let d = 0
do
  rem a = the pump whose turn it is, b and c = 1 while a pump is faulty,
  rem d = the pump that runs (0: none), e = the pump to start
  if input4 = 1
    let b = 0
    let c = 0
  endif
  if d = 0
    if input1 = 1
      let e = a
      if e = 1
        if b = 1
          let e = 2
        endif
      endif
      if e = 2
        if c = 1
          let e = 1
          if b = 1
            let e = 0
          endif
        endif
      endif
      if e = 1
        call start_one
      endif
      if e = 2
        call start_two
      endif
    endif
  else
    if input1 = 0
      call stop_pumps
    endif
    if t0 <= 0
      if d = 1
        if input2 = 0
          let b = 1
          call stop_pumps
          email relay1
        endif
      endif
      if d = 2
        if input3 = 0
          let c = 1
          call stop_pumps
          email relay2
        endif
      endif
    endif
  endif
loop
end

sub start_one
  let relay1 = 1
  let count1 = count1 + 1
  let a = 2
  let d = 1
  let t0 = 50
end sub

sub start_two
  let relay2 = 1
  let count2 = count2 + 1
  let a = 1
  let d = 2
  let t0 = 50
end sub

sub stop_pumps
  let relay1 = 0
  let relay2 = 0
  let d = 0
end sub
