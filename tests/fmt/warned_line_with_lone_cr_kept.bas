DO
let   a = 1	
LOOP
END
