rem Batch filler: the start button input1 fills one batch of 250 units
rem through the fill valve relay1; the flow meter counts into count1. A
rem batch that takes more than 2 minutes (timer t2) stops with the alarm
rem relay3 and an e-mail; the stop button input2 aborts a batch. After each
rem full batch the line is rinsed three times (relay2, 2 s each, timer t3)
rem and count2 counts the batches.
let relay1 = 0
let relay2 = 0
let relay3 = 0
do
  if input1 = 1
    if relay1 = 0
      let count1 = 0
      let relay3 = 0
      let relay1 = 1
      let t5 = 1200
      print "batch start
      print
    endif
  endif
  if relay1 = 1
    if count1 >= 250
      call batch_done
    endif
  endif
  if relay1 = 1
    if input2 = 1
      call abort_batch
    endif
  endif
  if relay1 = 1
    if t2 <= 0
      call too_slow
    endif
  endif
loop
end
let relay1 = 0

sub batch_done
  let relay1 = 0
  let count2 = count2+1
  log
  print "batch "
  print count2
  print " filled"
  print
  for b = 1 to 3
    let relay2 = 1
    let t3 = 20
    do whil t3 > 0
    loop
    let relay2 = 0
  next c
end sub

sub abort_batch
  let relay1 = 0
  print "batch aborted at "
  print count1
  print
end sub

sub too_slow
  let relay1 = 0
  let relay3 = 1
  email relay3
  print "batch too slow"
  print
end sub
