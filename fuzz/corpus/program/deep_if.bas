let a = 1
if a = 1
if a = 1
if a = 1
if a = 1
if a = 1
if a = 1
endif
endif
endif
endif
endif
endif
end
