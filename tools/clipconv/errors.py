class ConvertError(Exception):
    """A failure the user can act on; its text is the whole message."""
