DO
   
   LOOP
END
