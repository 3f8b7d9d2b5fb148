# foreground: a plain window that takes the foreground and says when it has it
# (tests/e2e/pet_sensors.test.py).
kirrin_e2e_program(foreground foreground.cpp)
