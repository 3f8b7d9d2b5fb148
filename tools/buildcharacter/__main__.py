import sys

from buildcharacter.cli import main

sys.exit(main(sys.argv[1:]))
