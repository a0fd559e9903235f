"""The version of the library that this package belongs to."""
__version__ = "1.0.0"
