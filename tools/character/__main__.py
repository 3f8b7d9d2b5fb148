import sys

from character.build import main

sys.exit(main(sys.argv[1:]))
