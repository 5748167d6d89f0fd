rem five IF blocks may be open at once; a sixth fails, in a skipped branch too
if a = 1
if a = 2
if a = 3
if a = 4
if a = 5
if a = 6
endif
endif
endif
endif
endif
endif
end
