rem The pump on relay1 runs each day from 06:00:00 for ten minutes.
do
if time >= 06:00:00
if time < 06:10:00
let relay1 = 1
else
let relay1 = 0
endif
else
let relay1 = 0
endif
loop
end
