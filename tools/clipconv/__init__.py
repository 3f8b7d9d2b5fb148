"""Turns a transparent video or picture sequence into a pet clip.

A clip is an HEVC elementary stream (8-bit 4:2:0, main profile, BT.709
limited range, closed GOP) whose pictures hold the colour image in their
left half and its alpha matte in their right half.
"""
