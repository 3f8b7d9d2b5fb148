import sys

from clipconv.cli import main

sys.exit(main(sys.argv[1:]))
