-- This session's own script. The client runs it when the session starts, after the files of
-- the "scripts" folder, and again when you choose Reload scripts in the Scripts menu (or type
-- "reload scripts"). Lines that begin with two dashes are comments: nothing here acts until
-- you remove the dashes in front of it. The client's ReadMe (File menu) explains every part.

-- Keep a noisy line out of the output and out of speech (it is still written to the log):
-- trigger{ match = "You hear the distant sound of a bell", gag = true }

-- Show a line but do not speak it:
-- trigger{ match = "The wind howls", silent = true }

-- Speak something shorter than the line. %1, %2 ... are what the ( ) of a regular
-- expression caught, %0 the whole match:
-- trigger{ match = [[^(\w+) hits you for (\d+) points of damage]], regex = true,
--          speak = "%1 hit, %2" }

-- Add a sound where the server sends none (a file under the sounds folder):
-- trigger{ match = "tells you", sound = "sounds/Misc/Prompt.ogg", volume = 0.8 }

-- Put channel talk into a buffer you read with the buffer keys:
-- trigger{ match = "[OOC]", buffer = "ooc" }

-- Type a short word for a long command; %1 is everything after the word:
-- alias{ match = "k", send = "kill %1" }
-- alias{ match = "loot", send = { "get all from corpse", "put all in backpack" } }

-- One key for a command (keys the client already uses are refused):
-- key{ key = "Ctrl+F5", send = "score" }

-- Every five minutes:
-- timer{ every = 300, send = "save" }

-- Your own code, with a counter kept from one start of the client to the next:
-- trigger{ match = "You have slain", action = function(m)
--   vars.kills = (vars.kills or 0) + 1
--   echo("Kills so far: " .. vars.kills)
-- end }
