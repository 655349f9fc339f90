all: x
