DO
if input1 = 1
let relay1 = 1
endif
LOOP
END
