"""The default character: an original critter drawn frame by frame with cairo.

Every action is a pure function from a frame number to a `Pose`; the same
frame number always gives the same picture.
"""
